skyvexer_fuzz(AdQueryString LIBS velmora_sdk)
