# MAX_LEN: a stored archive: the campaign ceiling.
skyvexer_fuzz(AnalyticsArchiveDecode MAX_LEN 1048576 LIBS analytics)
