# MAX_LEN: the cache index takes 16 MiB: 1 MiB, the campaign ceiling.
skyvexer_fuzz(AdUrlCacheIndex MAX_LEN 1048576 LIBS velmora_sdk)
