# MAX_LEN: a posted report: the campaign ceiling.
skyvexer_fuzz(AnalyticsReportDecode MAX_LEN 1048576 LIBS analytics skyvexer_peers)
