# MAX_LEN: a model file: the campaign ceiling.
skyvexer_fuzz(ModelImport MAX_LEN 1048576 LIBS vuz_impex vuz_gamelogic tools_bundle skyvexer_allocation_meter)
