skyvexer_fuzz(NearbyRecords LIBS vuz_networkenet ITERATIONS 300)
