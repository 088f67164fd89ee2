skyvexer_fuzz(AdUrlCacheIndex LIBS velmora_sdk)
