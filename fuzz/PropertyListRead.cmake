skyvexer_fuzz(PropertyListRead LIBS host_core)
