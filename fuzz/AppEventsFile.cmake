# MAX_LEN: the persisted file: the campaign ceiling.
skyvexer_fuzz(AppEventsFile MAX_LEN 1048576 LIBS ios_sdk)
