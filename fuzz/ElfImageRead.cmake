# MAX_LEN: an image in memory: the campaign ceiling.
skyvexer_fuzz(ElfImageRead MAX_LEN 1048576 LIBS analytics_crash_async)
