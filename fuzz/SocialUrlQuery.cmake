# MAX_LEN: URL texts: the campaign ceiling.
skyvexer_fuzz(SocialUrlQuery MAX_LEN 1048576 LIBS ios_sdk)
