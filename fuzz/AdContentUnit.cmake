skyvexer_fuzz(AdContentUnit LIBS velmora_sdk)
