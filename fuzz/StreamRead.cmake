# MAX_LEN: a stream: the campaign ceiling.
skyvexer_fuzz(StreamRead MAX_LEN 1048576 LIBS vuz_types)
