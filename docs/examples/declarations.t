$ fernc declarations.fern -o declarations.s
