skyvexer_fuzz(HtmlTextRead LIBS host_ui)
# Its seeds start from the overlay's help page among the bundle's sources.
target_compile_definitions(fuzz_HtmlTextRead PRIVATE SKYVEXER_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
