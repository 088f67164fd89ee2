# MAX_LEN: a reply: the campaign ceiling.
skyvexer_fuzz(JsonParse MAX_LEN 1048576 LIBS velmora_json host_core)
