# MAX_LEN: a run of nearby records: the campaign ceiling.
skyvexer_fuzz(NearbyRecords MAX_LEN 1048576 LIBS vuz_networkenet ITERATIONS 300)
