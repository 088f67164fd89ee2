# MAX_LEN: a stored archive: the campaign ceiling.
skyvexer_fuzz(ArchiveDecode MAX_LEN 1048576 LIBS host_core)
