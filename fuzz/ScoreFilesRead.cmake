skyvexer_fuzz(ScoreFilesRead LIBS modules)
