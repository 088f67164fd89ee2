# MAX_LEN: a property list file: the campaign ceiling.
skyvexer_fuzz(PropertyListRead MAX_LEN 1048576 LIBS host_core)
