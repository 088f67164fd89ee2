skyvexer_fuzz(PictureDecode LIBS host_ui)
