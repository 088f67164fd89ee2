skyvexer_fuzz(HttpDateExpiry LIBS velmora_sdk)
