# MAX_LEN: the store state file: the campaign ceiling.
skyvexer_fuzz(StoreState MAX_LEN 1048576 LIBS host_services)
