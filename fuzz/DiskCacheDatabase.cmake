# MAX_LEN: the cache database: the campaign ceiling.
skyvexer_fuzz(DiskCacheDatabase MAX_LEN 1048576 LIBS ios_sdk ITERATIONS 600)
