# MAX_LEN: a record: the campaign ceiling.
skyvexer_fuzz(MarshalDeserialize MAX_LEN 1048576 LIBS vuz_metadata)
