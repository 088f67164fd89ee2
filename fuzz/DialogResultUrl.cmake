# MAX_LEN: a URL from a dialog page (pages take 4 MiB): the campaign ceiling.
skyvexer_fuzz(DialogResultUrl MAX_LEN 1048576 LIBS ios_sdk)
