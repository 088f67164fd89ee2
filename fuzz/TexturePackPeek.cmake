# MAX_LEN: a texture pack takes 32 MiB: the campaign ceiling.
skyvexer_fuzz(TexturePackPeek MAX_LEN 1048576 LIBS vuz_legacy tools_bundle)
