# MAX_LEN: the "/me" reply (64 KiB).
skyvexer_fuzz(SocialMeReply MAX_LEN 65536 LIBS modules)
