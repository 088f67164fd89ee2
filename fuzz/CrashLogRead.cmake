# MAX_LEN: a crash log takes 16 MiB: the campaign ceiling.
skyvexer_fuzz(CrashLogRead MAX_LEN 1048576 LIBS analytics_crash)
