skyvexer_fuzz(AppEventsFile LIBS ios_sdk)
