skyvexer_fuzz(LevelLoad LIBS vuz_gamelogic tools_bundle)
