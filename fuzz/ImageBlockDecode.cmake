# MAX_LEN: an image block: the campaign ceiling.
skyvexer_fuzz(ImageBlockDecode MAX_LEN 1048576 LIBS vuz_legacy tools_bundle)
