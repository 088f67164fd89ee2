# MAX_LEN: a web page (4 MiB): the campaign ceiling.
skyvexer_fuzz(HtmlTextRead MAX_LEN 1048576 LIBS host_ui)
# Its seeds start from the overlay's help page among the bundle's sources.
target_compile_definitions(fuzz_HtmlTextRead PRIVATE SKYVEXER_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
