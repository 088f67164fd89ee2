# MAX_LEN: a level file: the campaign ceiling.
skyvexer_fuzz(LevelLoad MAX_LEN 1048576 LIBS vuz_gamelogic tools_bundle)
