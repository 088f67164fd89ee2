skyvexer_fuzz(DiskCacheDatabase LIBS ios_sdk ITERATIONS 600)
