skyvexer_fuzz(DialogResultUrl LIBS ios_sdk)
