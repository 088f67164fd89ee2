# MAX_LEN: a record string of an account reply: the campaign ceiling.
skyvexer_fuzz(AchievementRecordParse MAX_LEN 1048576 LIBS overlay)
