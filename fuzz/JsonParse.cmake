skyvexer_fuzz(JsonParse LIBS velmora_json host_core)
