skyvexer_fuzz(LoginCallbackUrl LIBS ios_sdk)
