# MAX_LEN: a run of match messages: the campaign ceiling.
skyvexer_fuzz(MatchMessageReceive MAX_LEN 1048576 LIBS game_multiplayer)
