// Datasets, fields and data sources.
