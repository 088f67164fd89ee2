skyvexer_fuzz(TestUserReply LIBS ios_sdk)
