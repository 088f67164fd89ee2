# MAX_LEN: a Graph reply: the campaign ceiling.
skyvexer_fuzz(GraphResponse MAX_LEN 1048576 LIBS ios_sdk)
