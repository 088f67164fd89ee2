skyvexer_fuzz(SocialUrlQuery LIBS ios_sdk)
