# MAX_LEN: a picture (4 MiB): the campaign ceiling.
skyvexer_fuzz(PictureDecode MAX_LEN 1048576 LIBS host_ui)
