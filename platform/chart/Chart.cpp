// The bar chart.
