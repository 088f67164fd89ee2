skyvexer_fuzz(GraphResponse LIBS ios_sdk)
