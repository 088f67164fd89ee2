skyvexer_fuzz(StreamRead LIBS vuz_types)
