# MAX_LEN: a Graph page: the campaign ceiling.
skyvexer_fuzz(PickerPage MAX_LEN 1048576 LIBS ios_sdk)
