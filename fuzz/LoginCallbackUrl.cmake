# MAX_LEN: a callback URL: the campaign ceiling.
skyvexer_fuzz(LoginCallbackUrl MAX_LEN 1048576 LIBS ios_sdk)
