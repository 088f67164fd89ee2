# MAX_LEN: a level file: the campaign ceiling.
skyvexer_fuzz(EffectLevelImport MAX_LEN 1048576 ITERATIONS 1000 LIBS vuz_impex vuz_gamelogic tools_bundle skyvexer_allocation_meter)
