# MAX_LEN: a model file: the campaign ceiling.
skyvexer_fuzz(PodRead MAX_LEN 1048576 LIBS vuz_impex tools_bundle)
