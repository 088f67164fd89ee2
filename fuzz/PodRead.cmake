skyvexer_fuzz(PodRead LIBS vuz_impex tools_bundle)
