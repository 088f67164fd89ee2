skyvexer_fuzz(SocialMeReply LIBS modules)
