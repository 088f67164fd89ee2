# MAX_LEN: the score files: the campaign ceiling.
skyvexer_fuzz(ScoreFilesRead MAX_LEN 1048576 LIBS modules)
